#include "defined_arithmetic.h"

#include <immintrin.h>

namespace {

// MXCSR: the exception flags in bits 0-5, denormals-are-zero in bit 6, the
// exception masks in bits 7-12, the rounding mode in bits 13-14 and
// flush-to-zero in bit 15. Defined: every exception masked, rounding to
// nearest, neither flush-to-zero nor denormals-are-zero.
constexpr unsigned int sseFlags = 0x003Fu;
constexpr unsigned int sseDefined = 0x1F80u;

// The x87 control word: the exception masks in bits 0-5, the precision in
// bits 8-9 and the rounding mode in bits 10-11. The doubles are computed in
// SSE, but the C library takes its rounding mode for reading and writing
// numbers (strtod, printf) from here. Defined: every exception masked,
// 64-bit precision, rounding to nearest, as the process starts.
constexpr unsigned short x87Controls = 0x0F3Fu;
constexpr unsigned short x87Defined = 0x033Fu;

unsigned short x87Control() {
    unsigned short word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

void setX87Control(unsigned short word) { __asm__ volatile("fldcw %0" : : "m"(word) : "memory"); }

bool sseHolds(unsigned int state) { return (state & ~sseFlags) == sseDefined; }

bool x87Holds(unsigned short word) { return (word & x87Controls) == x87Defined; }

void setDefined(unsigned int sse, unsigned short x87) {
    if (!sseHolds(sse)) _mm_setcsr((sse & sseFlags) | sseDefined);
    if (!x87Holds(x87)) setX87Control(static_cast<unsigned short>((x87 & ~x87Controls) | x87Defined));
}

}  // namespace

DefinedArithmetic::DefinedArithmetic() : savedSse_(_mm_getcsr() & ~sseFlags), savedX87_(x87Control()) {
    changed_ = !sseHolds(savedSse_) || !x87Holds(savedX87_);
    if (changed_) setDefined(savedSse_, savedX87_);
}

DefinedArithmetic::~DefinedArithmetic() {
    if (!changed_) return;
    _mm_setcsr((_mm_getcsr() & sseFlags) | savedSse_);
    setX87Control(savedX87_);
}

void useDefinedArithmetic() { setDefined(_mm_getcsr(), x87Control()); }

bool definedArithmeticHolds() { return sseHolds(_mm_getcsr()) && x87Holds(x87Control()); }
