// Base64 (RFC 4648): standard alphabet, '=' padding, no line breaks.
//
// Threads: any thread.
#pragma once

// Encodes srcLen bytes of src into dst as NUL-terminated text; returns the
// characters written (without the NUL), 4 * ceil(srcLen / 3); dst needs one
// more byte than that. Null dst: returns the characters needed. option 0 is
// the standard alphabet; option 1 the URL-safe one ('-' and '_' for '+' and
// '/'), still padded. Bad arguments (null src with srcLen > 0, srcLen < 0,
// another option): 0, and dst (when given) holds "".
int encode(char* dst, const void* src, int srcLen, int option = 0);

// Decodes srcLen characters of src (-1: up to the NUL) into dst; returns the
// bytes written, or -1 when src is not base64 (then dst is left untouched).
// dst needs 3 * ceil(srcLen / 4) bytes; null dst: only counts. ASCII white
// space (line breaks of wrapped text) is skipped, both alphabets are accepted,
// the final padding may be left out; a character outside the alphabet, '='
// anywhere but at the end, or a final group of one character is invalid.
int decode(void* dst, const char* src, int srcLen);

namespace _tavmo_vi {
using ::decode;
using ::encode;
}  // namespace _tavmo_vi
