# The device: requests to replies, on the capture core.
