// Fuzz target: the map reader.
//
// Input: three bytes that choose DIMENSION, NumberOfDataInLine and MaxMapSize,
// then the text of a map. The map is read from its text (readMapText) and
// from a stream (initializeWeight, which reads on only as far as it needs):
// both must give the same map or the same message. A map that reads back is
// written with formatMap;
// that text must read back too and be written again to the same text (the
// six-digit form is a fixed point of reading and writing). A refused map gives
// one line of message naming its source.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "map_files.h"
#include "map_store.h"
#include "maps/run_settings.h"
#include "parameters.h"

namespace {

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "map: %s\n", what.c_str());
    std::abort();
}

// Reads `text`; returns the error message, empty when the map was read.
std::string readMap(const std::string& text, const std::string& source) {
    try {
        readMapText(text, source);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

// Reads `text` through a stream; the message, or empty and the map's text.
std::string readMapStream(const std::string& text, const std::string& source, std::string& written) {
    std::FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (stream == nullptr) finding("cannot set up the stream");
    std::string error;
    try {
        initializeWeight(stream, source.c_str());
        written = formatMap();
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    std::fclose(stream);
    return error;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return -1;
    applyRunSettings({.dimension = data[0] % 9, .dataInLine = 1 + data[1] % 9, .maxMapSize = data[2] % 17});
    const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);

    std::string streamWritten;
    const std::string streamError = readMapStream(text, "fuzz input", streamWritten);
    const std::string error = readMap(text, "fuzz input");
    if (streamError != error) finding("the stream gives \"" + streamError + "\", the text \"" + error + "\"");
    if (!error.empty()) {
        if (error.rfind("fuzz input: ", 0) != 0) finding("the message does not name the input: " + error);
        if (error.find('\n') != std::string::npos) finding("the message is not one line: " + error);
        return 0;
    }
    if (xSizeOfMap > MaxMapSize || ySizeOfMap > MaxMapSize) finding("a size above MaxMapSize was taken");
    const std::string written = formatMap();
    if (streamWritten != written) finding("the stream gives another map");
    const std::string again = readMap(written, "written map");
    if (!again.empty()) finding("the written map does not read back: " + again + "\n" + written);
    if (formatMap() != written) finding("the map read back is written to another text:\n" + written);
    return 0;
}
