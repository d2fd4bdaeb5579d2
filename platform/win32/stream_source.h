// A byte source over a COM stream, for the thumbnail provider that the shell hands a stream.
#pragma once

#include <objidl.h>

#include <memory>
#include <string>

#include "previews/byte_source.h"

namespace vantrel::platform {

// A source over `stream`, which it holds a reference to while it lives. Its size is taken once,
// from IStream::Stat (or, when the stream gives no size there, by seeking to its end); reads
// seek to their offset and read until the range is whole, never past that size. Null when the
// stream's size cannot be had; `error` then says why.
std::unique_ptr<previews::ByteSource> OpenStreamSource(IStream* stream, std::string& error);

}  // namespace vantrel::platform
