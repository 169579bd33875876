// Character sets a libxml2 built without iconv or ICU lacks (the Windows
// build): its own stop at UTF-8, UTF-16, ASCII and ISO-8859-x, yet many feeds
// declare windows-1252, GB2312, Shift_JIS, Big5 or EUC-KR. There, the
// system's code pages convert them.
#ifndef TIDEWELL_XMLLIB_ENCODINGS_H_
#define TIDEWELL_XMLLIB_ENCODINGS_H_

namespace xmllib {

// Registers the conversions with libxml2, once, after its parser is
// initialised; does nothing where the library has converters of its own.
void RegisterSystemEncodings();

#if defined(_WIN32)
// libxml2's input conversion (xmlCharEncodingInputFunc) through code page
// `code_page`: converts whole characters of in[0..*inlen) into
// out[0..*outlen) as UTF-8 while they fit, sets both lengths to what was
// read and written, and returns the bytes written. A character cut off at
// the end of the input is left for the next call.
int CodePageToUtf8(unsigned code_page, unsigned char* out, int* outlen,
                   const unsigned char* in, int* inlen);
#endif

}  // namespace xmllib

#endif  // TIDEWELL_XMLLIB_ENCODINGS_H_
