// Local
#include "platform/imaging/Imaging.h"
#include "platform/imaging/BufferPool.h"

// Qt
#include <QTransform>

// System
#include <algorithm>
#include <cmath>
#include <vector>

namespace zel::imaging {

namespace {

// The source pixels that make one output pixel, with their weights.
struct Contribution
{
    int first = 0;
    std::vector<float> weights;
};

// Box filter: each output pixel averages the source area it covers, in
// proportion to the overlap. Enlarging repeats pixels.
std::vector<Contribution> areaContributions(int src, int dst)
{
    std::vector<Contribution> out(static_cast<size_t>(dst));
    const double scale = double(src) / dst;
    for (int i = 0; i < dst; ++i) {
        const double a = i * scale;
        const double b = (i + 1) * scale;
        const int first = std::clamp(int(std::floor(a)), 0, src - 1);
        const int last = std::clamp(int(std::ceil(b)) - 1, first, src - 1);
        Contribution& c = out[size_t(i)];
        c.first = first;
        double sum = 0;
        for (int s = first; s <= last; ++s) {
            const double w = std::max(0.0, std::min(b, s + 1.0) - std::max(a, double(s)));
            c.weights.push_back(float(w));
            sum += w;
        }
        for (float& w : c.weights)
            w = sum > 0 ? float(w / sum) : 1.0f / float(c.weights.size());
    }
    return out;
}

// Keys' cubic convolution (a = -0.5), widened by the reduction factor when
// shrinking so that every source pixel takes part.
double cubic(double x)
{
    constexpr double a = -0.5;
    x = std::fabs(x);
    if (x < 1)
        return ((a + 2) * x - (a + 3)) * x * x + 1;
    if (x < 2)
        return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
    return 0;
}

std::vector<Contribution> bicubicContributions(int src, int dst)
{
    std::vector<Contribution> out(static_cast<size_t>(dst));
    const double scale = double(src) / dst;
    const double stretch = std::max(1.0, scale);
    const double support = 2 * stretch;
    for (int i = 0; i < dst; ++i) {
        const double centre = (i + 0.5) * scale;
        const int first = std::max(0, int(std::floor(centre - support)));
        const int last = std::min(src - 1, int(std::ceil(centre + support)));
        Contribution& c = out[size_t(i)];
        c.first = first;
        double sum = 0;
        for (int s = first; s <= last; ++s) {
            const double w = cubic((s + 0.5 - centre) / stretch);
            c.weights.push_back(float(w));
            sum += w;
        }
        for (float& w : c.weights)
            w = sum != 0 ? float(w / sum) : 0.0f;
    }
    return out;
}

std::vector<Contribution> nearestContributions(int src, int dst)
{
    std::vector<Contribution> out(static_cast<size_t>(dst));
    for (int i = 0; i < dst; ++i) {
        out[size_t(i)].first = std::min(src - 1, int((int64_t(i) * 2 + 1) * src / (int64_t(dst) * 2)));
        out[size_t(i)].weights = {1.0f};
    }
    return out;
}

std::vector<Contribution> contributions(int src, int dst, ResizeMethod method)
{
    switch (method) {
    case ResizeMethod::Normal:
        return nearestContributions(src, dst);
    case ResizeMethod::Resample:
        return areaContributions(src, dst);
    case ResizeMethod::Bicubic:
        break;
    }
    return bicubicContributions(src, dst);
}

// Rounded half away from zero (as lround) and clamped, without the library
// call: the subtraction of the whole part is exact.
uint8_t toByte(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    const float whole = std::trunc(v);
    return uint8_t(int(whole) + (v - whole >= 0.5f ? 1 : 0));
}

// Separable resampling over `channels` interleaved bytes per pixel, `stride`
// bytes per pixel (4 for RGB32 with its unused byte, 1 for grey).
bool resample(const QImage& src, QImage& dst, int channels, int stride, ResizeMethod method)
{
    const int sw = src.width(), sh = src.height(), dw = dst.width(), dh = dst.height();
    const auto cx = contributions(sw, dw, method);
    const auto cy = contributions(sh, dh, method);
    // Horizontal pass into floats, then vertical into the target. Every
    // float is written before it is read.
    const detail::PooledBuffer midBuffer(size_t(dw) * size_t(sh) * size_t(channels) * sizeof(float));
    float* const mid = reinterpret_cast<float*>(midBuffer.data());
    if (!mid)
        return false;
    for (int y = 0; y < sh; ++y) {
        const uint8_t* row = src.constScanLine(y);
        float* out = mid + size_t(y) * size_t(dw) * size_t(channels);
        for (int x = 0; x < dw; ++x) {
            const Contribution& c = cx[size_t(x)];
            for (int ch = 0; ch < channels; ++ch) {
                float sum = 0;
                const uint8_t* p = row + size_t(c.first) * size_t(stride) + size_t(ch);
                for (float w : c.weights) {
                    sum += w * float(*p);
                    p += stride;
                }
                out[size_t(x) * size_t(channels) + size_t(ch)] = sum;
            }
        }
    }
    // Each target row adds up its source rows one after the other, the
    // whole row at once: the same sum, term by term, as pixel by pixel.
    const size_t rowFloats = size_t(dw) * size_t(channels);
    const detail::PooledBuffer sumBuffer(rowFloats * sizeof(float));
    float* const sums = reinterpret_cast<float*>(sumBuffer.data());
    if (!sums)
        return false;
    for (int y = 0; y < dh; ++y) {
        const Contribution& c = cy[size_t(y)];
        std::fill(sums, sums + rowFloats, 0.0f);
        const float* from = mid + size_t(c.first) * rowFloats;
        for (float w : c.weights) {
            for (size_t i = 0; i < rowFloats; ++i)
                sums[i] += w * from[i];
            from += rowFloats;
        }
        uint8_t* row = dst.scanLine(y);
        for (int x = 0; x < dw; ++x) {
            for (int ch = 0; ch < channels; ++ch)
                row[size_t(x) * size_t(stride) + size_t(ch)] = toByte(sums[size_t(x) * size_t(channels) + size_t(ch)]);
            if (channels == 3)
                row[size_t(x) * 4 + 3] = 0xFF;
        }
    }
    return true;
}

} // namespace

ResizeMethod resizeMethodFromSetting(int value)
{
    switch (value) {
    case 0:
        return ResizeMethod::Normal;
    case 2:
        return ResizeMethod::Resample;
    default:
        return ResizeMethod::Bicubic;
    }
}

int resize(QImage& image, QSize size, ResizeMethod method)
{
    if (image.isNull() || size.width() < 1 || size.height() < 1 || int64_t(size.width()) * size.height() > MaxPixels)
        return ErrorInvalidArgument;
    if (image.size() == size)
        return Success;
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const QImage src = grey ? image : image.convertToFormat(QImage::Format_RGB32);
    QImage dst(size, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (dst.isNull() || src.isNull())
        return ErrorNoMemory;
    // RGB32 is 0xffRRGGBB in a native word: three colour bytes, and
    // the unused byte (0xFF) last in memory on little-endian machines.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    constexpr int colourBytes = 3;
#else
    constexpr int colourBytes = 4; // 0xFF resamples to 0xFF
#endif
    if (!(grey ? resample(src, dst, 1, 1, method) : resample(src, dst, colourBytes, 4, method)))
        return ErrorNoMemory;
    image = dst;
    return Success;
}

int rotate90(QImage& image, bool clockwise)
{
    if (image.isNull())
        return ErrorInvalidArgument;
    QImage turned = image.transformed(QTransform().rotate(clockwise ? 90 : -90));
    if (turned.isNull())
        return ErrorNoMemory;
    image = turned;
    return Success;
}

int underlay(QImage& image, const QImage& watermark)
{
    if (image.isNull() || watermark.isNull())
        return ErrorInvalidArgument;
    QImage base = image.convertToFormat(QImage::Format_RGB32);
    QImage mark = watermark.convertToFormat(QImage::Format_RGB32);
    if (base.isNull() || mark.isNull())
        return ErrorNoMemory;
    if (mark.size() != base.size()) {
        const int rc = resize(mark, base.size(), ResizeMethod::Resample);
        if (rc != Success)
            return rc;
    }
    for (int y = 0; y < base.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(base.scanLine(y));
        const auto* m = reinterpret_cast<const QRgb*>(mark.constScanLine(y));
        for (int x = 0; x < base.width(); ++x) {
            const auto blend = [](int a, int b) { return (a * b + 127) / 255; };
            row[x] = qRgb(blend(qRed(row[x]), qRed(m[x])), blend(qGreen(row[x]), qGreen(m[x])),
                          blend(qBlue(row[x]), qBlue(m[x])));
        }
    }
    image = base;
    return Success;
}

} // namespace zel::imaging
