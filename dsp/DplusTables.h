#pragma once

// DPLUS calibration: five tables of 100 points indexed by a fractional knob
// position 0..99. The engine interpolates between neighbouring rows.

namespace lumeto
{

inline constexpr int dplusTableSize = 100;

extern const double dplusRateTable[dplusTableSize];     // oscillator rate in hertz
extern const double dplusAmpTable[dplusTableSize];      // sine amplitude of the all-pass coefficient
extern const double dplusOffsetTable[dplusTableSize];   // offset added to the sine
extern const double dplusPhaseTable[dplusTableSize];    // start-phase correction in cycles
extern const double dplusFeedbackTable[dplusTableSize]; // cross feedback amount

} // namespace lumeto
