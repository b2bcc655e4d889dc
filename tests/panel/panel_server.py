"""Starts `travix panel` on simulated devices for the panel's tests and talks to its API."""
import json
import os
import re
import subprocess
import urllib.error
import urllib.request


class Panel:
    def __init__(self, travix, simulate):
        self.process = subprocess.Popen([travix, "panel", "--simulate", simulate], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        match = re.search(r"(http://([0-9.]+:[0-9]+))/\?token=([0-9a-f]{32})", line)
        if not match:
            self.process.kill()
            raise RuntimeError("travix panel printed no URL: %r %s" % (line, self.process.stderr.read()))
        self.url, self.host, self.token = match.group(0), match.group(2), match.group(3)
        self.base = match.group(1)

    def cpu_seconds(self):
        """User and system CPU seconds of the panel process so far."""
        fields = open("/proc/%d/stat" % self.process.pid).read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def close(self):
        self.process.terminate()
        try:
            return self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise

    def request(self, path, body=None, method=None, headers=None, token=True, timeout=30):
        """(status, parsed JSON body) of a request; token=False leaves the token out."""
        status, got, raw = self.exchange(path, body, method, headers, token, timeout)
        return status, parse(raw, got)

    def exchange(self, path, body=None, method=None, headers=None, token=True, timeout=30):
        """(status, headers, raw body) of a request, the body as it came over the wire."""
        sent = {"X-Travix-Token": self.token} if token else {}
        sent.update(headers or {})
        data = None
        if isinstance(body, bytes):  # sent as it is, as a file's text
            data = body
            sent["Content-Type"] = "text/plain"
        elif body is not None:
            data = json.dumps(body).encode()
            sent["Content-Type"] = "application/json"
        request = urllib.request.Request(self.base + path, data=data, headers=sent,
                                         method=method or ("POST" if body is not None else "GET"))
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return response.status, response.headers, response.read()
        except urllib.error.HTTPError as error:
            return error.code, error.headers, error.read()


def parse(raw, headers):
    if headers.get_content_type() == "application/json":
        return json.loads(raw)
    return raw.decode()
