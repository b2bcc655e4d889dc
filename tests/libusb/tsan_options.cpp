// ThreadSanitizer's defaults for the binaries that run libusb over umockdev (an environment's
// TSAN_OPTIONS still adds to them). libusb, libudev, GLib and umockdev are not instrumented:
// they synchronise through futexes ThreadSanitizer cannot see, so the memory their own calls
// touch (malloc, free, memcpy, strlen inside GLib's and umockdev's worker threads, libudev's
// hash seed) reads as racing. Their accesses through intercepted calls are ignored; their
// locks, and every access of our own code (libusb's callbacks into it included), are still
// followed.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TRAVIX_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(TRAVIX_TSAN)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
  return "ignore_noninstrumented_modules=1";
}
#endif
