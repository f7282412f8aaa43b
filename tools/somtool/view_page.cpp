/*
 * Builds the HTML page of a map by writing a ViewContent as one JSON object and setting it, with
 * the title, style and script, into the page template. viewPageText drives this: it has dataText
 * assemble the object through the append helpers, which add to the end of one string, and then
 * copies the template piece by piece around the fills. Without data files the hits and record
 * lists go out as null, not as empty arrays.
 */
#include "view_page.h"

#include <cmath>
#include <cstdio>

#include "command_support.h"
#include "run_error.h"
#include "view_assets.h"

std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    for (std::size_t p = 0; p < text.size(); ++p) {
        // Unsigned, because bytes from 0x80 up would be negative in a signed char and pass the
        // test for control characters.
        const unsigned char c = static_cast<unsigned char>(text[p]);
        char escape[8];
        if (c == '"' || c == '\\') {
            quoted.push_back('\\');
            quoted.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else if (c == 0xe2 && p + 2 < text.size() && static_cast<unsigned char>(text[p + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[p + 2]) == 0xa8 || static_cast<unsigned char>(text[p + 2]) == 0xa9)) {
            // In UTF-8 the two separators are e2 80 a8 and e2 80 a9. The loop's own step passes
            // the first byte and the line below the other two. A sequence cut off at the end of
            // the text is copied byte by byte instead.
            quoted += static_cast<unsigned char>(text[p + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
            p += 2;
        } else {
            quoted.push_back(static_cast<char>(c));
        }
    }
    quoted.push_back('"');
    return quoted;
}

std::string htmlText(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        // One pass over the input, so the "&" of an entity just written is not escaped again.
        // Quotes stay as they are, which rules out use in attribute values.
        if (c == '<') escaped += "&lt;";
        else if (c == '>') escaped += "&gt;";
        else if (c == '&') escaped += "&amp;";
        else escaped.push_back(c);
    }
    return escaped;
}

namespace {

// JSON has no NaN or infinity: those go as strings the script turns back.
void appendNumber(std::string& json, double value) {
    if (std::isnan(value)) json += "\"NaN\"";
    else if (std::isinf(value)) json += value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    else json += exactNumber(value);
}

// `append` gets the string and one value, so a nested array is written by passing a lambda that
// calls appendArray again. The values 1 and 2 give [1,2]; an empty vector gives [].
template <typename T, typename Append>
void appendArray(std::string& json, const std::vector<T>& values, Append append) {
    json.push_back('[');
    for (std::size_t n = 0; n < values.size(); ++n) {
        if (n > 0) json.push_back(',');
        append(json, values[n]);
    }
    json.push_back(']');
}

void appendNumbers(std::string& json, const std::vector<double>& values) { appendArray(json, values, appendNumber); }

void appendStrings(std::string& json, const std::vector<std::string>& values) {
    appendArray(json, values, [](std::string& out, const std::string& text) { out += jsonString(text); });
}

// Takes any vector that std::to_string can handle: the hits are long long, the clusters int.
void appendWholeNumbers(std::string& json, const auto& values) {
    appendArray(json, values, [](std::string& out, auto value) { out += std::to_string(value); });
}

std::string dataText(const ViewContent& c) {
    std::string json = "{\"title\":" + jsonString(c.title) + ",\"rows\":" + std::to_string(c.rows) +
                       ",\"columns\":" + std::to_string(c.columns) + ",\"dimension\":" + std::to_string(c.dimension) +
                       ",\"scaled\":" + (c.scaled ? "true" : "false") + (c.hexagonal ? ",\"hexagonal\":true" : "") +
                       ",\"names\":";
    appendStrings(json, c.names);
    json += ",\"weights\":";
    appendNumbers(json, c.weights);
    json += ",\"umatrix\":";
    appendNumbers(json, c.umatrix);
    json += ",\"records\":" + (c.withData ? std::to_string(c.records) : std::string("null"));
    json += ",\"hits\":";
    if (c.withData) appendWholeNumbers(json, c.hits);
    else json += "null";
    json += ",\"labels\":";
    appendStrings(json, c.labels);
    json += ",\"nodeLabels\":";
    // Also null with data files when no record has a label or when there were too many distinct
    // ones, since the labels are empty then too.
    if (c.labels.empty()) {
        json += "null";
    } else {
        appendArray(json, c.nodeLabels, [](std::string& out, const std::vector<std::pair<int, int>>& counts) {
            // The first number is an index into "labels". Label 3 on 12 records and label 0 on 5
            // give [[3,12],[0,5]].
            appendArray(out, counts, [](std::string& o, const std::pair<int, int>& count) {
                o.push_back('[');
                o.append(std::to_string(count.first));
                o.push_back(',');
                o.append(std::to_string(count.second));
                o.push_back(']');
            });
        });
    }
    json += ",\"firstRecords\":";
    if (c.withData) appendArray(json, c.firstRecords, appendStrings);
    else json += "null";
    json += ",\"clusters\":";
    if (c.clusters.empty()) json += "null";
    else appendWholeNumbers(json, c.clusters);
    json += "}";
    return json;
}

}  // namespace

std::string viewPageText(const ViewContent& content) {
    // The places are filled in the order they stand in the page, each once,
    // so nothing that fills one is searched for the next.
    const std::string_view page = viewPageTemplate();
    // Keep this table in the order of the places in the template. Each search starts behind the
    // place before it, so one that stands earlier is not found and raises the error.
    const std::pair<const char*, std::string> fills[] = {
        {"@TITLE@", htmlText(content.title)},
        {"@STYLE@", std::string(viewPageStyle())},
        {"@DATA@", dataText(content)},
        {"@SCRIPT@", std::string(viewPageScript())},
    };
    std::string text;
    std::size_t from = 0;
    for (const auto& [place, fill] : fills) {
        const std::size_t at = page.find(place, from);
        if (at == std::string_view::npos)
            raiseError(ErrorKind::internal, std::string("the view page has no place ") + place);
        text.append(page.substr(from, at - from));
        text += fill;
        from = at + std::string_view(place).size();
    }
    text.append(page.substr(from));
    return text;
}
