// Build-time tool: embed_zlib_stream INPUT OUTPUT.cc SYMBOL writes a C++
// source defining `const unsigned char SYMBOL[]` (the zlib stream of INPUT's
// bytes) and `const std::size_t SYMBOLLength`.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "compress/zlib_text.h"

int main(int argc, char** argv) {
  using namespace heraldix;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT.cc SYMBOL\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const std::string content = text.str();
  std::string stream;
  ZlibFailure failure;
  if (!DeflateText(content.data(), content.size(), &stream, &failure)) {
    std::fputs(failure.message.c_str(), stderr);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << "// Generated from " << argv[1] << " at build time; do not edit.\n"
      << "#include <cstddef>\n\nnamespace heraldix {\n\n"
      << "extern const unsigned char " << argv[3] << "[] = {";
  for (std::size_t i = 0; i < stream.size(); ++i) {
    out << (i % 12 == 0 ? "\n  " : " ") << static_cast<int>(static_cast<unsigned char>(stream[i]))
        << ",";
  }
  out << "\n};\nextern const std::size_t " << argv[3] << "Length = " << stream.size()
      << ";\n\n}  // namespace heraldix\n";
  return out ? 0 : 1;
}
