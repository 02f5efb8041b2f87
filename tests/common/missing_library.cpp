// The library that not_started.exe needs, built out of the loader's sight.
__declspec(dllexport) int MissingLibraryFunction() {
    return 0;
}
