// One file of a layer, including the header that its check names (CMakeLists.txt).
#include CADASTRO_INCLUDED_HEADER
