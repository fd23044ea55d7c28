// Built only under LeakSanitizer: what the libraries the tool loads leak of their own, which no
// caller can free. libx265 keeps one block from opening its encoder, 1168 bytes, for the
// program's life (an encoder opened and closed alone shows it).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:x265_malloc\n";
}
