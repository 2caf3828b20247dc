# Sourced by the MPI benchmarks (with $root set): the program to run (VARANDEL_MPI, or the one in
# build-mpi), mpirun's permission to run as root (a container), and a work folder removed at exit.
bin=${VARANDEL_MPI:-$root/build-mpi/varandel-mpi}
[ -x "$bin" ] || {
    echo "no program at $bin (build it first: cmake -S . -B build-mpi -DVARANDEL_MPI=ON)" >&2
    exit 1
}
[ "$(id -u)" -ne 0 ] || export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
