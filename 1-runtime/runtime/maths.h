// The maths commands: doubles in and out, angles in degrees, random numbers
// from the runtime's ISAAC generator (runtime/isaac.h).
#pragma once

// A random whole number from 0 to n, one generator pass per call; 0.0 without
// stepping the generator when n is 0 or less. For n of 4294967295 or more the
// whole 32-bit word is returned.
double CmdRandom(double n);

double CmdSin(double degrees);
double CmdCos(double degrees);
double CmdTan(double degrees);
// Results in degrees; the arc commands clamp their argument to -1..1.
double CmdArcTan2(double y, double x);
double CmdArcSin(double x);
double CmdArcCos(double x);

double CmdPower(double x, double y);
// Remainder of the truncating division of a and b, both truncated to 32-bit
// integers (saturating); 0.0 when b truncates to 0; the most negative integer
// by -1 gives 0.
double CmdIntMod(double a, double b);
double CmdSqrt(double x);
// Clears the sign of a negative x; anything else (-0.0, NaN) comes back as is.
double CmdAbs(double x);

// 1.0 when the two boxes overlap (touching counts), else 0.0. A box covers,
// on each axis, the closed interval between x and x + w; sizes may be negative.
double CmdBoxesOverlap(double x1, double y1, double w1, double h1, double x2, double y2, double w2,
                       double h2);
