#pragma once

// The glow's geometry, cached per model and frame size: plain data, free of the
// framework, so the file built for AVX2 can use it without compiling any of the
// framework's code for AVX2 too.

// The glow geometry of one pixel inside the disc, worked out once per model and
// frame size.
struct FieldPoint
{
    int x = 0;
    int y = 0;
    float radius = 0.0f;      // distance from the centre over 150 design units
    float angle = 0.0f;       // radians, design coordinates with y downwards
    float falloff = 0.0f;     // D^2 / v, D the smooth distance to the cells
    float halo = 0.0f;
    float coreDim = 0.0f;
    float rim = 0.0f;
    float hubMask = 0.0f;
    float edgeFade = 0.0f;
    float vignette = 0.0f;
    float nearWeight = 0.0f;  // the nearest cell's share of the two largest weights
    int nearest = 0;
    int secondNearest = 0;
};

// The same geometry for up to four neighbouring pixels of one row (x to
// x + count - 1, row y), each value's four lanes side by side so the shading
// loads them in one go. Lanes from count on are unused.
struct alignas (16) FieldQuad
{
    float radius[4] {}, angle[4] {}, falloff[4] {}, halo[4] {}, coreDim[4] {}, rim[4] {};
    float hubMask[4] {}, edgeFade[4] {}, vignette[4] {}, nearWeight[4] {};
    int nearest[4] {}, secondNearest[4] {};
    int x = 0, y = 0, count = 0;

    FieldPoint point (int lane) const;
};
