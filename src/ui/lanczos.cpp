/*
 * Resizes an image with a separable Lanczos filter. make_taps precomputes, for one axis, which
 * source pixels feed each output pixel and with what weight. lanczos_resize then applies the
 * horizontal taps to every source row into a buffer of doubles, and the vertical taps to that
 * buffer. Holding the intermediate result in doubles avoids rounding and clamping between the two
 * passes; only the final values are rounded and clamped.
 */
#include "ui/lanczos.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kvx::ui {

namespace {

constexpr double LOBES = 3.0;

double sinc(double x) {
  // sinc(0) is defined as 1 so the kernel centre avoids the division 0/0.
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos(double x) {
  // Zero outside plus or minus LOBES; inside, the sinc is windowed by a second sinc stretched
  // LOBES times wider.
  return std::abs(x) < LOBES ? sinc(x) * sinc(x / LOBES) : 0.0;
}

// For every output position along one axis: the first source index and the
// normalised weights of the source pixels that contribute.
struct Taps {
  int first = 0;
  std::vector<double> weights;
};

std::vector<Taps> make_taps(int src_len, int dst_len) {
  // When shrinking (scale above 1), the kernel widens by scale so every source pixel falls under
  // some output's support; when enlarging, it stays LOBES source pixels wide. For 300 to 150,
  // scale is 2, support 6 and stretch 2. For output 0 the centre is 1.0, lo is 0 and hi is 7, so
  // eight source pixels contribute with weights lanczos((s - 0.5) / 2).
  const double scale = static_cast<double>(src_len) / dst_len;
  const double support = scale > 1.0 ? LOBES * scale : LOBES;
  const double stretch = scale > 1.0 ? scale : 1.0;
  std::vector<Taps> taps(static_cast<std::size_t>(dst_len));
  for (int i = 0; i < dst_len; ++i) {
    const double centre = (i + 0.5) * scale;
    // lo and hi are clamped to the image, so outputs near an edge get fewer taps; the
    // renormalisation below makes the remaining weights still sum to 1.
    const int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
    const int hi = std::min(src_len - 1, static_cast<int>(std::ceil(centre + support)));
    Taps& t = taps[static_cast<std::size_t>(i)];
    t.first = lo;
    double sum = 0.0;
    for (int s = lo; s <= hi; ++s) {
      const double w = lanczos((s + 0.5 - centre) / stretch);
      t.weights.push_back(w);
      sum += w;
    }
    // If the weights cancel to exactly zero they are left as they are, which avoids a division by
    // zero.
    if (sum != 0.0) {
      for (double& w : t.weights) w /= sum;
    }
  }
  return taps;
}

int clamp_channel(double v) {
  return std::clamp(static_cast<int>(std::lround(v)), 0, 255);
}

}  // namespace

QImage lanczos_resize(const QImage& source, int width, int height) {
  if (source.isNull() || width < 1 || height < 1) return {};
  // Converting first fixes the pixel layout that the QRgb scan-line reads below rely on. Filtering
  // premultiplied values also keeps fully transparent pixels from bleeding their colour into their
  // neighbours.
  const QImage src = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int sw = src.width();
  const int sh = src.height();

  // Horizontal pass into a buffer of doubles (4 channels), then vertical.
  const auto htaps = make_taps(sw, width);
  // mid holds width x sh pixels of four doubles each, in alpha, red, green, blue order; pixel (x,
  // y) starts at (y * width + x) * 4.
  std::vector<double> mid(static_cast<std::size_t>(width) * sh * 4);
  for (int y = 0; y < sh; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      const Taps& t = htaps[static_cast<std::size_t>(x)];
      double acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const QRgb p = row[t.first + static_cast<int>(k)];
        const double w = t.weights[k];
        acc[0] += w * qAlpha(p);
        acc[1] += w * qRed(p);
        acc[2] += w * qGreen(p);
        acc[3] += w * qBlue(p);
      }
      double* out = &mid[(static_cast<std::size_t>(y) * width + x) * 4];
      std::copy(acc, acc + 4, out);
    }
  }

  const auto vtaps = make_taps(sh, height);
  QImage dst(width, height, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < height; ++y) {
    const Taps& t = vtaps[static_cast<std::size_t>(y)];
    auto* row = reinterpret_cast<QRgb*>(dst.scanLine(y));
    for (int x = 0; x < width; ++x) {
      double acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const double* in = &mid[(static_cast<std::size_t>(t.first + static_cast<int>(k)) * width + x) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * in[c];
      }
      // Premultiplied: no colour channel may exceed alpha.
      const int a = clamp_channel(acc[0]);
      // The negative lobes can push a sum below 0, above 255, or a colour above its alpha. Each
      // channel is therefore rounded and clamped to 0..255, and each colour channel is then capped
      // at alpha.
      row[x] = qRgba(std::min(a, clamp_channel(acc[1])), std::min(a, clamp_channel(acc[2])),
                     std::min(a, clamp_channel(acc[3])), a);
    }
  }
  return dst;
}

}  // namespace kvx::ui
