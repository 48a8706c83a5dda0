# The modem's signal readings are scripted in this test through the linker's
# --wrap; everything else is the real program.
target_link_options(test_carrier PRIVATE -Wl,--wrap=_Z14LineModemInputRh)
