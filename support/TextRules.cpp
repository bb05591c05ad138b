// implemented with the text rules
