#include <iostream>

#include "job/run_job.h"
#include "long_jobs/interrupt.h"

int main(int argc, char** argv) {
    varandel::install_interrupt_handlers();
    // Console lines are passed on at once, also into a pipe or a file: an interrupt ends the
    // process by its signal, and lines still in a buffer would be lost.
    std::cout << std::unitbuf;
    return varandel::run_program(argc, argv, std::cout, std::cerr);
}
