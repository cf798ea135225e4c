/* serd, lilv's Turtle reader, from JUCE's LV2 sources, for the state fuzzer
   (the render tool itself uses the copy JUCE's LV2 hosting builds in). */
#define is_windows_path serd_is_windows_path
#include "serd/src/base64.c"
#include "serd/src/byte_source.c"
#include "serd/src/env.c"
#include "serd/src/n3.c"
#include "serd/src/node.c"
#include "serd/src/reader.c"
#include "serd/src/string.c"
#include "serd/src/system.c"
#include "serd/src/uri.c"
#include "serd/src/writer.c"
