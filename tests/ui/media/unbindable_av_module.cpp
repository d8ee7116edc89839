// Stands where the audio and video module would be, but no program can load it: it calls a function
// nothing defines, as a module that needs client code its program does not carry. Loading it with every
// symbol bound fails the way such a module does.
void corvaneFunctionNoProgramDefines();

extern "C" const void* corvane_av_module() {
    corvaneFunctionNoProgramDefines();
    return nullptr;
}
