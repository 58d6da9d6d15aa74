# platform_service: comes with its implementation.
