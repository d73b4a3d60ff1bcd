/*
 * Passes the arguments on unchanged; a returned code becomes the exit status.
 */
#include <app/App.h>

int main(int argc, char** argv)
{
    return marl::app::run_app(argc, argv);
}
