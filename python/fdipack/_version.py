"""The package's version: the project's, which tests/check_versions.cmake
holds this to."""
VERSION = "1.0.0"
