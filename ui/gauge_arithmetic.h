#pragma once
// The gauge's two pieces of arithmetic: where the value stands as a percentage,
// and how many pixels of a bar that percentage fills.

// (progress - minValue) * 100 / (maxValue - minValue), truncated towards zero,
// 0 when the range is empty. Exact for every 32-bit input; a result beyond the
// 32-bit range (possible only with a range crossed while loading) saturates.
int gaugePercentage(int progress, int minValue, int maxValue);

// trunc(size * (percentage * 0.01)) as the gauge has always computed it: in
// 80-bit extended arithmetic (64-bit significand, round to nearest, ties to
// even) with 0.01 held as the extended value nearest to one hundredth, which
// lies slightly below it. So 5 % of 100 is 4, 10 % of 100 is 9, 50 % is 50.
// Emulated in integers, so the result is the same on every processor.
int gaugeFilledLength(int size, int percentage);
