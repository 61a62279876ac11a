#pragma once

// What the X server shows in a window (or a part of the screen, from the root
// window), read back pixel by pixel as 8-bit red, green and blue.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstddef>
#include <vector>

namespace lumeto::test
{

struct Rgb
{
    int r, g, b;
};

struct Grab
{
    int width = 0, height = 0;
    std::vector<Rgb> pixels;

    const Rgb& at (int x, int y) const { return pixels[(size_t) y * (size_t) width + (size_t) x]; }
};

// Empty where the window is gone or the area lies outside it.
inline Grab grab (Display* display, Window window, int x, int y, int width, int height)
{
    Grab g;
    XImage* image = XGetImage (display, window, x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return g;
    g.width = width;
    g.height = height;
    g.pixels.resize ((size_t) width * (size_t) height);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
        {
            const auto p = XGetPixel (image, column, row);
            g.pixels[(size_t) row * (size_t) width + (size_t) column] = { (int) ((p & image->red_mask) >> 16),
                                                                          (int) ((p & image->green_mask) >> 8),
                                                                          (int) (p & image->blue_mask) };
        }
    XDestroyImage (image);
    return g;
}

} // namespace lumeto::test
