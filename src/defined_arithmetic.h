// The arithmetic that every result of the system is computed in: IEEE 754
// doubles, each operation rounded to nearest, subnormal numbers kept as they
// are, no floating-point exception trapped.
//
// The floating-point control state belongs to the thread, and the caller may
// have set another: a library built with -ffast-math sets flush-to-zero and
// denormals-are-zero when a process loads it (Python importing such a
// module, for one), and a program may round toward zero. Either changes
// winners, weights and the text of numbers read and written. So each piece of
// the system's work holds a DefinedArithmetic on the thread that does it: the
// calling thread in every operation that computes, and every thread of every
// parallel loop from the loop's start, since the threads of the OpenMP pool
// keep the state they were started with. When the work ends, the thread's
// own state comes back.
#pragma once

class DefinedArithmetic {
public:
    // Keeps the calling thread's control state and sets the defined one.
    DefinedArithmetic();
    // Puts the kept control state back (the exception flags raised meanwhile
    // stay raised).
    ~DefinedArithmetic();
    DefinedArithmetic(const DefinedArithmetic&) = delete;
    DefinedArithmetic& operator=(const DefinedArithmetic&) = delete;

private:
    unsigned int savedSse_ = 0;     // MXCSR's control bits
    unsigned short savedX87_ = 0;   // the x87 control word (the C library's rounding mode)
    bool changed_ = false;
};

// Sets the defined arithmetic on the calling thread for good: a program's
// main thread before it starts its work.
void useDefinedArithmetic();

// True when the calling thread computes in the defined arithmetic.
bool definedArithmeticHolds();
