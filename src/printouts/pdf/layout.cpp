// The flowing-layout layer on libharu.
