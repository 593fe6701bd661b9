// The engine's reversible string scrambler: the base64 text of a string's
// multibyte form, each character shifted through an alphabet (the setting
// VSK_CIPHER_ALPHABET) by an MD5 digest of a key and a random lock character,
// which travels as the last character.
//
// Threads: any thread.
#pragma once

#include "vi/vos/VString.h"

namespace _tavmo_vi {

// Base64 of the multibyte (UTF-8) form of in. false, out untouched, for an
// empty input or when memory runs out.
bool base64encode(const CVString& in, CVString& out);

// Scrambles plain with key (an empty key means the default key, as in decrypt).
// false, out untouched, for an empty plain text, one holding a NUL or a lone
// surrogate (it could not be unscrambled), or when memory runs out. The
// result is one character longer than the base64 text of plain.
bool encrypt(const CVString& plain, CVString& out, const CVString& key);

// Unscrambles with key (empty: the default key, setting VSK_CIPHER_DEFAULT_KEY).
// false, out untouched, for text that is not scrambler output of this
// alphabet: empty, a character outside the alphabet, an unscrambled text that
// is not canonical base64, or decoded bytes that are not the multibyte form of
// a text. A text scrambled with another key fails these checks too, except by
// chance for very short texts.
bool decrypt(CVString& out, const CVString& cipher, const CVString& key);

}  // namespace _tavmo_vi
