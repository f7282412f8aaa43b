/* Writes `records` records of `dimension` numbers each, in the data-file
 * layout of one data line per record: "r\nh\n" and then the numbers, each
 * "0." and six pseudo-random digits. Used by scripts/stress.sh.
 *   make_records records dimension > file */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: make_records records dimension\n");
        return 2;
    }
    long long records = atoll(argv[1]);
    int dimension = atoi(argv[2]);
    unsigned long long state = 88172645463325252ULL;
    static char buffer[1 << 16];
    setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    char number[10] = "0.000000 ";
    for (long long r = 0; r < records; ++r) {
        fputs("r\nh\n", stdout);
        for (int k = 0; k < dimension; ++k) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            unsigned long long digits = state % 1000000;
            for (int d = 7; d >= 2; --d, digits /= 10) number[d] = (char)('0' + digits % 10);
            number[8] = k + 1 == dimension ? '\n' : ' ';
            fwrite(number, 1, 9, stdout);
        }
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
