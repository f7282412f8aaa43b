/* A preloaded or dlopen'ed library that changes the floating-point control
 * state of the thread that loads it, as a library built with -ffast-math
 * does when a process loads it:
 *  - built with CALLER_FLUSH_TO_ZERO: sets flush-to-zero and
 *    denormals-are-zero in MXCSR (what crtfastmath.o's constructor does);
 *  - built with CALLER_TOWARD_ZERO: rounds toward zero (fesetround, so the
 *    C library's own conversions round so too).
 * callerArithmeticState() gives the calling thread's MXCSR, so that a test
 * can tell that the state it set is still its own after the trainer's work. */
#include <fenv.h>
#include <xmmintrin.h>

__attribute__((constructor)) static void setCallerArithmetic(void) {
#if defined(CALLER_FLUSH_TO_ZERO)
    _mm_setcsr(_mm_getcsr() | 0x8040u);
#elif defined(CALLER_TOWARD_ZERO)
    fesetround(FE_TOWARDZERO);
#else
#error "build with CALLER_FLUSH_TO_ZERO or CALLER_TOWARD_ZERO"
#endif
}

unsigned int callerArithmeticState(void) { return _mm_getcsr(); }
