// Varnelo.Setup.exe: no window of its own, no arguments, no environment; the instance handle only locates the
// embedded plug-in library.
#include "Win32Operations.h"

int WINAPI wWinMain (HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    twsetup::Win32Operations operations (instance);
    return twsetup::runSetup (operations);
}
