;;; README.md's Emacs set-up (loaded before this as the user's init.el), in batch, on a program
;;; and the file it includes: both take the board's mode, eglot starts zolt-lsp for them, and
;;; Flymake shows the included file's error with the assembler's text. Exits 0 when every check
;;; held.
(require 'seq)
(require 'eglot nil t)  ; so that a missing start is a failed check, not an error
(defvar zolt-failures nil)
(defun zolt-check (ok what) (unless ok (push what zolt-failures)) ok)
(defun zolt-wait (seconds predicate)
  "Lets timers and the server's output run until PREDICATE holds or SECONDS pass."
  (let ((deadline (+ (float-time) seconds)) (done nil))
    (while (and (not (setq done (funcall predicate))) (< (float-time) deadline))
      ;; What the command loop does between two keys: eglot and Flymake start from its hooks.
      (run-hooks 'post-command-hook)
      (accept-process-output nil 0.05))
    done))

(let ((main (find-file-noselect "main.asm"))
      (io (find-file-noselect "io.inc")))
  (dolist (buffer (list main io))
    (with-current-buffer buffer
      (zolt-check (eq major-mode 'zolt-asm-mode) (format "%s is in %s, not zolt-asm-mode" (buffer-name) major-mode))))
  (with-current-buffer io
    (set-buffer main)
    (set-buffer io)
    (zolt-check (zolt-wait 20 (lambda () (and (fboundp 'eglot-current-server) (eglot-current-server))))
                "eglot started a server for the included file")
    (zolt-check (zolt-wait 20 (lambda ()
                                (and (bound-and-true-p flymake-mode)
                                     (progn (flymake-start) (flymake-diagnostics)))))
                "Flymake shows the included file's error")
    (let ((texts (mapcar #'flymake-diagnostic-text (flymake-diagnostics))))
      (zolt-check (seq-some (lambda (text) (string-match-p "too large for a byte" text)) texts)
                  (format "the assembler's text among %S" texts)))
    (when (eglot-current-server) (eglot-shutdown (eglot-current-server)))))

(dolist (failure (reverse zolt-failures)) (message "FAILED: %s" failure))
(unless zolt-failures (message "all checks passed"))
(kill-emacs (if zolt-failures 1 0))
