// Waiting on observed events instead of sleeping: wake() after every event re-checks each
// pending predicate.
export function makeWaiter() {
    let waiters = [];
    function wake() {
        const pending = waiters;
        waiters = [];
        pending.forEach((check) => check());
    }
    function until(predicate, what, timeoutMs = 20000) {
        return new Promise((resolve, reject) => {
            const timer = setTimeout(() => reject(new Error('timed out waiting for ' + what)),
                timeoutMs);
            const check = () => {
                const value = predicate();
                if (value !== undefined && value !== false) {
                    clearTimeout(timer);
                    resolve(value);
                } else {
                    waiters.push(check);
                }
            };
            check();
        });
    }
    return { wake, until };
}
