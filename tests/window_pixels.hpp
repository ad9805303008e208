// Reading what a window or a render shows: regions by colour, ink on a background, a picture against
// a baseline within a threshold. Pictures are written only when the test has failed, for whoever reads
// its log; a passing run leaves none behind.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>

#include <QColor>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

namespace vx::pixels {

// The largest difference of one channel.
inline int distance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

inline QColor mean_colour(const QImage& image, QRect r) {
    r = r.intersected(image.rect());
    if (r.isEmpty()) return {};
    long long red = 0, green = 0, blue = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            red += qRed(p), green += qGreen(p), blue += qBlue(p);
        }
    const long long n = static_cast<long long>(r.width()) * r.height();
    return QColor(int(red / n), int(green / n), int(blue / n));
}

// The share of the region's pixels within `tolerance` of the colour.
inline double share_near(const QImage& image, QRect r, QColor colour, int tolerance = 12) {
    r = r.intersected(image.rect());
    if (r.isEmpty()) return 0;
    long long near = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) near += distance(image.pixelColor(x, y), colour) <= tolerance;
    return double(near) / (double(r.width()) * r.height());
}

// Pixels of the region farther than `tolerance` from its most common colour: text, a frame, lines.
inline int ink_in(const QImage& image, QRect r, int tolerance = 40) {
    r = r.intersected(image.rect());
    if (r.isEmpty()) return 0;
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) most = it.value(), background = it.key();
    int ink = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ink += distance(image.pixelColor(x, y), QColor(background)) > tolerance;
    return ink;
}

// The lightness of the region's lightest pixel: how bright its text is drawn.
inline int brightest(const QImage& image, QRect r) {
    r = r.intersected(image.rect());
    int most = -1;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) most = std::max(most, image.pixelColor(x, y).lightness());
    return most;
}

// The share of the region's pixels of about the colour's hue (within `degrees`) and clearly coloured:
// a shaded solid of that colour, whichever way its faces turn.
inline double share_of_hue(const QImage& image, QRect r, QColor colour, int degrees = 20) {
    r = r.intersected(image.rect());
    if (r.isEmpty()) return 0;
    const int want = colour.hsvHue();
    long long near = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = std::abs(c.hsvHue() - want);
            near += c.hsvSaturation() > 60 && c.value() > 40 && std::min(d, 360 - d) <= degrees;
        }
    return double(near) / (double(r.width()) * r.height());
}

// How far a picture is from its baseline: the share of pixels off by more than the tolerance in any
// channel. A picture of another size is wholly off.
inline double share_off(const QImage& picture, const QImage& baseline, int tolerance) {
    if (picture.size() != baseline.size()) return 1;
    long long off = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            off += distance(picture.pixelColor(x, y), baseline.pixelColor(x, y)) > tolerance;
    return double(off) / (double(picture.width()) * picture.height());
}

inline QString failure_dir() {
    const QString dir = QStringLiteral(VEXORIN_TEST_BUILD_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// "Suite.Test", for the name of a picture taken when a test fails.
inline QString test_name() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info) return QStringLiteral("test");
    return QString::fromStdString(std::string(info->test_suite_name()) + "." + info->name()).replace(QLatin1Char('/'), QLatin1Char('_'));
}

// The last pictures of a test, written when it ends failed (the first failure may come after them);
// VEXORIN_TEST_PICTURES=1 writes every one kept, for a person to look at.
class FailurePictures {
public:
    FailurePictures() = default;
    FailurePictures(const FailurePictures&) = delete;
    FailurePictures& operator=(const FailurePictures&) = delete;
    ~FailurePictures() { write_if_failed(); }

    void keep(const QString& name, const QImage& image) {
        if (qEnvironmentVariableIsSet("VEXORIN_TEST_PICTURES")) {
            image.save(failure_dir() + QLatin1Char('/') + name);
            return;
        }
        kept_.emplace_back(name, image);
        if (kept_.size() > 4) kept_.pop_front();
    }
    void write_if_failed() {
        if (::testing::Test::HasFailure())
            for (const auto& [name, image] : kept_) image.save(failure_dir() + QLatin1Char('/') + name);
        kept_.clear();
    }

private:
    std::deque<std::pair<QString, QImage>> kept_;
};

}  // namespace vx::pixels
