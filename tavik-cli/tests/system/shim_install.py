"""The installed shim beside the real clang-cl, for the Python system tests."""
import os
import subprocess


def install_beside_clang_cl(build_dir, scratch, clang_cl):
    """Installs the build under SCRATCH/prefix and links CLANG_CL into SCRATCH/cl, a directory for the end of PATH:
    the shim's directory and clang-cl's."""
    prefix = os.path.join(scratch, 'prefix')
    subprocess.run(['cmake', '--install', build_dir, '--prefix', prefix], check=True, stdout=subprocess.DEVNULL)
    cl_dir = os.path.join(scratch, 'cl')
    os.makedirs(cl_dir)
    os.symlink(clang_cl, os.path.join(cl_dir, 'clang-cl'))
    return os.path.join(prefix, 'lib', 'tavik-clang-shim'), cl_dir
