// Which NaN a winner sum keeps.
#pragma once

// sum + value, keeping the sum's NaN where both are NaN. A scalar addition
// on this processor passes on its first operand's NaN, but a compiler may
// exchange the operands of an addition (vector code often does), and the
// two NaNs may differ in sign, which the map files show ("-nan"). Written
// out, the choice is that of the sum as written, sum first, whatever code
// the compiler makes. (Only records that are themselves NaN can make two
// NaNs meet: every such record is won by node (0, 0).)
inline double addKeepingSumNaN(double sum, double value) { return sum != sum ? sum + sum : sum + value; }
