#include "xmllib/encodings.h"

#include <libxml/encoding.h>
#include <libxml/xmlversion.h>

#if defined(_WIN32)
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#endif

namespace xmllib {

#if defined(_WIN32)

namespace {

bool isDoubleByte(unsigned code_page) {
  return code_page == 932 || code_page == 936 || code_page == 949 ||
         code_page == 950;
}

// The length of the character at in[0..size), 0 when it is cut off.
int charLength(unsigned code_page, const unsigned char* in, int size) {
  if (!isDoubleByte(code_page) || !IsDBCSLeadByteEx(code_page, in[0])) {
    return 1;
  }
  return size >= 2 ? 2 : 0;
}

// in[0..size), whole characters, as UTF-8 appended to `utf8`.
bool convert(unsigned code_page, const unsigned char* in, int size,
             std::wstring& wide, std::string& utf8) {
  const char* bytes = reinterpret_cast<const char*>(in);
  wide.resize(static_cast<size_t>(size));  // never more units than bytes
  const int units = MultiByteToWideChar(code_page, 0, bytes, size, wide.data(),
                                        static_cast<int>(wide.size()));
  if (units <= 0) return false;
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units,
                                         nullptr, 0, nullptr, nullptr);
  if (length <= 0) return false;
  const size_t at = utf8.size();
  utf8.resize(at + static_cast<size_t>(length));
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, utf8.data() + at, length,
                      nullptr, nullptr);
  return true;
}

template <unsigned kCodePage>
int fromCodePage(unsigned char* out, int* outlen, const unsigned char* in,
                 int* inlen) {
  return CodePageToUtf8(kCodePage, out, outlen, in, inlen);
}

struct Charset {
  const char* name;
  xmlCharEncodingInputFunc input;
  const char* aliases[4];
};

const Charset kCharsets[] = {
    {"windows-1250", fromCodePage<1250>, {"cp1250"}},
    {"windows-1251", fromCodePage<1251>, {"cp1251"}},
    {"windows-1252", fromCodePage<1252>, {"cp1252"}},
    {"windows-1253", fromCodePage<1253>, {"cp1253"}},
    {"windows-1254", fromCodePage<1254>, {"cp1254"}},
    {"windows-1255", fromCodePage<1255>, {"cp1255"}},
    {"windows-1256", fromCodePage<1256>, {"cp1256"}},
    {"windows-1257", fromCodePage<1257>, {"cp1257"}},
    {"windows-1258", fromCodePage<1258>, {"cp1258"}},
    {"KOI8-R", fromCodePage<20866>, {}},
    {"KOI8-U", fromCodePage<21866>, {}},
    {"GBK", fromCodePage<936>, {"GB2312", "CP936", "X-GBK"}},
    {"Shift_JIS", fromCodePage<932>, {"SJIS", "CP932", "Windows-31J"}},
    {"EUC-KR", fromCodePage<949>, {"CP949", "KS_C_5601-1987"}},
    {"Big5", fromCodePage<950>, {"CP950"}},
};

}  // namespace

int CodePageToUtf8(unsigned code_page, unsigned char* out, int* outlen,
                   const unsigned char* in, int* inlen) {
  // Blocks of whole characters, converted at once while they fit; the
  // block that does not fit goes character by character.
  constexpr int kBlock = 4096;
  std::wstring wide;
  std::string utf8;
  int read = 0, written = 0;
  bool full = false;
  while (read < *inlen && !full) {
    int end = read;
    while (end < *inlen && end - read < kBlock) {
      const int length = charLength(code_page, in + end, *inlen - end);
      if (length == 0) break;
      end += length;
    }
    if (end == read) break;  // a cut-off character: wait for the rest
    utf8.clear();
    if (!convert(code_page, in + read, end - read, wide, utf8)) return -2;
    if (written + static_cast<int>(utf8.size()) <= *outlen) {
      std::memcpy(out + written, utf8.data(), utf8.size());
      written += static_cast<int>(utf8.size());
      read = end;
      continue;
    }
    while (read < end) {
      const int length = charLength(code_page, in + read, end - read);
      utf8.clear();
      if (!convert(code_page, in + read, length, wide, utf8)) return -2;
      if (written + static_cast<int>(utf8.size()) > *outlen) {
        full = true;
        break;
      }
      std::memcpy(out + written, utf8.data(), utf8.size());
      written += static_cast<int>(utf8.size());
      read += length;
    }
  }
  *inlen = read;
  *outlen = written;
  return written;
}

void RegisterSystemEncodings() {
#if !defined(LIBXML_ICONV_ENABLED) && !defined(LIBXML_ICU_ENABLED)
  for (const Charset& charset : kCharsets) {
    // libxml2 keeps the handler for the life of the process.
    xmlNewCharEncodingHandler(charset.name, charset.input, nullptr);
    for (const char* alias : charset.aliases) {
      if (alias != nullptr) xmlAddEncodingAlias(charset.name, alias);
    }
  }
#endif
}

#else

void RegisterSystemEncodings() {}

#endif  // defined(_WIN32)

}  // namespace xmllib
