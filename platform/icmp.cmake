# platform_icmp: comes with its implementation.
