// Plots as SVG written directly: labelled axes with units, round ticks, a legend, a trace (or a
// bar) per channel. No plotting library is needed and every browser shows the file.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli.h"

namespace travix::cli {

namespace {

constexpr double kWidth = 800, kHeight = 480, kLeft = 80, kRight = 150, kTop = 40, kBottom = 60;
constexpr const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf"};

// The step of 1, 2 or 5 times a power of ten whose count of ticks over the span comes nearest
// five (rounding the step up instead can leave a padded axis with only two ticks).
double TickStep(double span) {
  double power = std::pow(10, std::floor(std::log10(span / 5))), best = power;
  for (double m : {2.0, 5.0, 10.0})
    if (std::fabs(span / (m * power) - 5) < std::fabs(span / best - 5)) best = m * power;
  return best;
}

struct TAxis {
  double Low, High;
  TAxis(double low, double high) : Low(low), High(high) {
    if (!(High > Low)) Low -= 1, High += 1;  // a flat signal still gets a scale
  }
  double Map(double v, double from, double to) const { return from + (v - Low) / (High - Low) * (to - from); }
};

// leastStep: 1 on an axis of whole numbers (channels), which has no ticks between them.
void Ticks(FILE* f, const TAxis& axis, bool bX, double leastStep = 0) {
  double step = std::max(TickStep(axis.High - axis.Low), leastStep);
  for (double v = std::ceil(axis.Low / step) * step; v <= axis.High + step * 1e-9; v += step) {
    double t = std::fabs(v) < step * 1e-9 ? 0 : v;
    if (bX) {
      double x = axis.Map(t, kLeft, kWidth - kRight);
      std::fprintf(f, "<line x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f' stroke='#ddd'/>\n", x, kTop, x, kHeight - kBottom);
      std::fprintf(f, "<text x='%.1f' y='%.1f' text-anchor='middle'>%g</text>\n", x, kHeight - kBottom + 18, t);
    } else {
      double y = axis.Map(t, kHeight - kBottom, kTop);
      std::fprintf(f, "<line x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f' stroke='#ddd'/>\n", kLeft, y, kWidth - kRight, y);
      std::fprintf(f, "<text x='%.1f' y='%.1f' text-anchor='end'>%g</text>\n", kLeft - 6, y + 4, t);
    }
  }
}

void Frame(FILE* f, const TPlot& plot) {
  std::fprintf(f, "<svg xmlns='http://www.w3.org/2000/svg' width='%g' height='%g' font-family='sans-serif' font-size='12'>\n",
               kWidth, kHeight);
  std::fprintf(f, "<rect width='100%%' height='100%%' fill='white'/>\n");
  std::fprintf(f, "<text x='%g' y='24' text-anchor='middle' font-size='15'>%s</text>\n", kWidth / 2, plot.Title.c_str());
  std::fprintf(f, "<text x='%g' y='%g' text-anchor='middle'>%s</text>\n", (kLeft + kWidth - kRight) / 2, kHeight - 18,
               plot.XLabel.c_str());
  std::fprintf(f, "<text x='20' y='%g' text-anchor='middle' transform='rotate(-90 20 %g)'>%s</text>\n",
               (kTop + kHeight - kBottom) / 2, (kTop + kHeight - kBottom) / 2, plot.YLabel.c_str());
}

void Legend(FILE* f, const TPlot& plot) {
  for (size_t i = 0; i < plot.Series.size(); ++i) {
    double y = kTop + 10 + 18 * double(i);
    std::fprintf(f, "<rect x='%g' y='%g' width='14' height='4' fill='%s'/>\n", kWidth - kRight + 12, y - 4,
                 kColours[i % 8]);
    std::fprintf(f, "<text x='%g' y='%g' class='legend'>%s</text>\n", kWidth - kRight + 32, y, plot.Series[i].Name.c_str());
  }
}

}  // namespace

bool WriteSvgPlot(const std::string& path, const TPlot& plot) {
  double xLow = 0, xHigh = 1, yLow = 0, yHigh = 0;
  bool bFirst = true;
  for (const TSeries& s : plot.Series)
    for (size_t i = 0; i < s.X.size(); ++i) {
      if (bFirst) xLow = xHigh = s.X[i], yLow = yHigh = s.Y[i], bFirst = false;
      xLow = std::min(xLow, s.X[i]), xHigh = std::max(xHigh, s.X[i]);
      yLow = std::min(yLow, s.Y[i]), yHigh = std::max(yHigh, s.Y[i]);
    }
  if (plot.bBars) yLow = std::min(yLow, 0.0), yHigh = std::max(yHigh, 0.0), xLow -= 0.5, xHigh += 0.5;
  if (plot.bBars && yLow == 0 && yHigh == 0) yHigh = 1;  // bars of nothing still stand on the frame
  // A little room above and below, so a trace at its extreme is not hidden in the frame; a
  // bar's base stays on the frame.
  double pad = (yHigh - yLow) * 0.05;
  if (!plot.bBars || yLow < 0) yLow -= pad;
  if (!plot.bBars || yHigh > 0) yHigh += pad;
  TAxis x(xLow, xHigh), y(yLow, yHigh);
  FILE* f = std::fopen(path.c_str(), "wb");  // the same bytes on every system
  if (!f) return false;
  Frame(f, plot);
  Ticks(f, x, true, plot.bBars ? 1 : 0);
  Ticks(f, y, false);
  std::fprintf(f, "<rect x='%g' y='%g' width='%g' height='%g' fill='none' stroke='black'/>\n", kLeft, kTop,
               kWidth - kLeft - kRight, kHeight - kTop - kBottom);
  for (size_t i = 0; i < plot.Series.size(); ++i) {
    const TSeries& s = plot.Series[i];
    if (plot.bBars) {
      for (size_t k = 0; k < s.X.size(); ++k) {
        double left = x.Map(s.X[k] - 0.4, kLeft, kWidth - kRight), right = x.Map(s.X[k] + 0.4, kLeft, kWidth - kRight);
        double top = y.Map(std::max(s.Y[k], 0.0), kHeight - kBottom, kTop), base = y.Map(std::min(s.Y[k], 0.0), kHeight - kBottom, kTop);
        std::fprintf(f, "<rect class='bar' x='%.2f' y='%.2f' width='%.2f' height='%.2f' fill='%s'/>\n", left, top,
                     right - left, base - top, kColours[i % 8]);
      }
      continue;
    }
    std::fprintf(f, "<polyline class='trace' fill='none' stroke='%s' points='", kColours[i % 8]);
    for (size_t k = 0; k < s.X.size(); ++k)
      std::fprintf(f, "%.2f,%.2f ", x.Map(s.X[k], kLeft, kWidth - kRight), y.Map(s.Y[k], kHeight - kBottom, kTop));
    std::fprintf(f, "'/>\n");
  }
  Legend(f, plot);
  std::fprintf(f, "</svg>\n");
  return CloseFile(f);
}

}  // namespace travix::cli
