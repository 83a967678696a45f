// Cadastro de Companhia Aérea: the program's entry point.

#include "Application.h"
#include "U_Cadastro.h"

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(Frm_cadastro);
    return Application->Run();
}
