/*
 * Renders the result of `vantrel info` as one JSON object built by hand: JsonString quotes and
 * escapes a single C string, and InfoJson appends field after field to one growing string, passing
 * every text value through JsonString. The fields come in a fixed order: the status, the parse
 * state, the writer, then what the preview finder found and the index it would choose.
 */
#include "tools/vantrel/json.h"

#include <cstdio>

namespace vantrel::cli {

std::string JsonString(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p != '\0'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", byte);
      out += escape;
    }
  }
  return out + "\"";
}

std::string InfoJson(HResult status, const ParseState& state, const char* writer,
                     const previews::Description& found) {
  char statusText[16];
  std::snprintf(statusText, sizeof statusText, "0x%08X", static_cast<unsigned>(status));
  std::string out = "{\"status\":" + JsonString(statusText);
  // Each helper starts with a comma, which is right because "status" always opens the object.
  const auto text = [&out](const char* key, const char* value) {
    out += ",\"" + std::string(key) + "\":" + JsonString(value);
  };
  const auto number = [&out](const char* key, long long value) {
    out += ",\"" + std::string(key) + "\":" + std::to_string(value);
  };
  text("make", state.make);
  text("model", state.model);
  text("thumbHead", state.thumbHead);
  number("thumbOffset", state.thumbOffset);
  number("thumbLength", state.thumbLength);
  number("rotation", state.rotation);
  number("thumbWidth", state.thumbWidth);
  number("thumbHeight", state.thumbHeight);
  number("planarRgb", state.planarRgb);
  number("byteOrder", state.byteOrder);
  number("foveonVersion", state.foveonVersion);
  number("rowPadding", state.rowPadding);
  text("writer", writer);
  number("orientation", found.orientation);
  out += ",\"previews\":[";
  for (std::size_t i = 0; i < found.previews.size(); ++i) {
    const previews::Preview& p = found.previews[i];
    out += i == 0 ? "{" : ",{";
    out += "\"offset\":" + std::to_string(p.offset);
    out += ",\"length\":" + std::to_string(p.length);
    out += ",\"width\":" + std::to_string(p.width);
    out += ",\"height\":" + std::to_string(p.height);
    out += ",\"encoding\":" + JsonString(previews::EncodingName(p.encoding));
    out += ",\"where\":" + JsonString(p.where.c_str()) + "}";
  }
  out += "]";
  // This is the index into "previews" of the one chosen for a 256 x 256 box; a negative result is
  // written as null.
  const int chosen = previews::ChoosePreview(found, {256, 256});
  out += ",\"chosen\":" + (chosen < 0 ? std::string("null") : std::to_string(chosen));
  return out + "}";
}

}  // namespace vantrel::cli
