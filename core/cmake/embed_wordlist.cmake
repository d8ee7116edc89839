# Turns the BIP-39 word list into a C++ source, so the library needs no data file at run time.
# Usage: cmake -DINPUT=<txt> -DOUTPUT=<cpp> -P embed_wordlist.cmake
file(STRINGS ${INPUT} words)
list(LENGTH words count)
if(NOT count EQUAL 2048)
  message(FATAL_ERROR "word list has ${count} words, expected 2048")
endif()
set(body "")
foreach(w ${words})
  string(APPEND body "    \"${w}\",\n")
endforeach()
file(WRITE ${OUTPUT}.tmp
"// Generated from core/data/bip39_english.txt; do not edit.\n#include \"crypto/bip39.h\"\n\nnamespace corvane::core {\n\nconst std::array<std::string_view, 2048> kBip39English = {\n${body}};\n\n}  // namespace corvane::core\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
