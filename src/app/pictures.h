#pragma once

#include <string>

#include <QImage>

namespace tarv::app {

// A QR code of text (UTF-8), black on white with a quiet zone, at most size pixels
// square; a null image when text is empty or cannot be encoded.
QImage qrPicture(const std::string& text, int size);
// What the donation window shows when no payment address is set.
QImage placeholderPicture(int size);
// The update window's decoration: clouds in a blue sky, 120 × 240, drawn here.
QImage cloudsPicture();

}  // namespace tarv::app
