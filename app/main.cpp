// Cadastro de Companhia Aérea: the program's entry point.

#include "Application.h"
#include "CommandLine.h"
#include "HelperThreads.h"
#include "Translations.h"
#include "U_Cadastro.h"
#include "Utf8Locale.h"

int main(int argc, char *argv[])
{
    const TCommandLine commandLine(argc, argv);
    if (!commandLine.RunsProgram())
        return commandLine.Answer(); // --help, --version or a wrong argument

    useUtf8CharacterTypeWhereQtWould(); // before Qt reads the locale, and before any thread
    TApplication application(argc, argv);
    Translations::install();
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(Frm_cadastro);
    const int status = Application->Run();
    programEnds(); // a connection given up on that comes back from now on touches nothing
    return status;
}
