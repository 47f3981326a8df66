"""The package's version: the project's, which tests/check_versions.cmake
holds this to."""
VERSION = "1.1.0"
