# Tests of the device.
