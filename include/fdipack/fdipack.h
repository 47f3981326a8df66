// The whole public surface of the library.
#pragma once

#include <fdipack/analysis.h>
#include <fdipack/codeplug.h>
#include <fdipack/custom_exception.h>
#include <fdipack/detection.h>
#include <fdipack/elements.h>
#include <fdipack/fdi.h>
#include <fdipack/fdi_errors.h>
#include <fdipack/salvage.h>
#include <fdipack/version.h>
