# Read by GNU make before the build's makefiles (the build presets name it in
# MAKEFILES): a build runs as many jobs as the machine has cores, unless make
# was given a number of jobs (`cmake --build --preset default -j6`, MAKEFLAGS,
# CMAKE_BUILD_PARALLEL_LEVEL). Only the outermost make sets it; the makes it
# starts share its jobs.
ifeq ($(MAKELEVEL),0)
ifeq ($(filter -j%,$(MAKEFLAGS)),)
gazconv_cores := $(shell nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null)
MAKEFLAGS += -j$(if $(gazconv_cores),$(gazconv_cores),1)
endif
endif
