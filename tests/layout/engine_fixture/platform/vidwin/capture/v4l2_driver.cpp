// a driver where the capture window lives
