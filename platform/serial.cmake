# platform_serial: comes with its implementation.
