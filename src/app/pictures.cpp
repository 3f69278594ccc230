#include "app/pictures.h"

#include <algorithm>
#include <memory>

#include <qrencode.h>

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace tarv::app {

QImage qrPicture(const std::string& text, int size) {
    if (text.empty()) return {};
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code) return {};
    constexpr int kQuiet = 4;  // modules of white around the code, as readers expect
    const int modules = code->width + 2 * kQuiet;
    const int scale = std::max(1, size / modules);
    QImage image(modules * scale, modules * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                p.fillRect((x + kQuiet) * scale, (y + kQuiet) * scale, scale, scale, Qt::black);
    return image;
}

QImage placeholderPicture(int size) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(QColor(0xf2, 0xf2, 0xf2));
    QPainter p(&image);
    p.setPen(QPen(QColor(0xc0, 0xc0, 0xc0), 2, Qt::DashLine));
    p.drawRect(image.rect().adjusted(8, 8, -9, -9));
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("未设置收款地址"));
    return image;
}

namespace {

// One cloud: overlapping puffs with a soft shadow at the bottom.
void drawCloud(QPainter& p, QPointF at, qreal width) {
    const qreal h = width * 0.42;
    const QRectF puffs[] = {
        {at.x(), at.y() + h * 0.35, width * 0.45, h * 0.65},
        {at.x() + width * 0.22, at.y(), width * 0.45, h * 0.9},
        {at.x() + width * 0.50, at.y() + h * 0.18, width * 0.40, h * 0.75},
        {at.x() + width * 0.12, at.y() + h * 0.45, width * 0.80, h * 0.55},
    };
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 170, 200, 90));
    for (const QRectF& r : puffs) p.drawEllipse(r.translated(2, 3));
    for (const QRectF& r : puffs) {
        QRadialGradient g(r.center() - QPointF(r.width() * 0.15, r.height() * 0.2), r.width() * 0.7);
        g.setColorAt(0, QColor(255, 255, 255));
        g.setColorAt(1, QColor(226, 234, 246));
        p.setBrush(g);
        p.drawEllipse(r);
    }
}

}  // namespace

QImage cloudsPicture() {
    QImage image(120, 240, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 240);
    sky.setColorAt(0, QColor(58, 120, 200));
    sky.setColorAt(0.6, QColor(130, 180, 235));
    sky.setColorAt(1, QColor(205, 228, 250));
    p.fillRect(image.rect(), sky);
    drawCloud(p, {-10, 18}, 80);
    drawCloud(p, {55, 70}, 70);
    drawCloud(p, {8, 128}, 96);
    drawCloud(p, {62, 190}, 64);
    drawCloud(p, {-20, 205}, 60);
    return image;
}

}  // namespace tarv::app
